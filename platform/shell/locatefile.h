#pragma once

// The locate-file name: how a locate request travels as a bare file name.
//
// "[folder/]<tab caption>[_<car id>][.<extension>]": the folder (either slash) and the
// extension are dropped, the text before the first "_" is the caption of the main-window
// tab to select, the text after it the id of a car to locate there when it is a whole
// number. The file is never opened and need not exist.

#include <QString>
#include <optional>

namespace shell {

struct LocateRequest
{
    QString tabCaption;
    std::optional<qint32> carId; // none when missing or not a whole number

    bool operator==(const LocateRequest &) const = default;
};

LocateRequest ParseLocateFileName(const QString &fileName);

} // namespace shell
