/*
 * Sets up the list window's base as a borderless widget that starts maximised and is deleted when
 * closed.
 */
#include "frame/frmmdichildbase.h"

#include "frame/frmeditbase.h"

TfrmMDIChildBase::TfrmMDIChildBase(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMDIChildBase"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setWindowState(Qt::WindowMaximized);
}

TfrmMDIChildBase::~TfrmMDIChildBase() = default;
