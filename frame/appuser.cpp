#include "frame/appuser.h"

TqvApplication &qvApplication()
{
    static TqvApplication instance;
    return instance;
}

TqvUser &qvUser()
{
    static TqvUser instance;
    return instance;
}
