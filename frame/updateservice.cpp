/*
 * Tracks one running update order. begin marks it busy here and through SetUpdateBusy; the first
 * finish or fail then clears both and emits its own signal followed by ended, and later calls do
 * nothing.
 */
#include "frame/updateservice.h"

#include "frame/frmclientupdate.h"

TUpdateService::TUpdateService(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("updateService"));
}

void TUpdateService::begin()
{
    m_busy = true;
    m_lastError.clear();
    SetUpdateBusy(true);
}

void TUpdateService::end()
{
    m_busy = false;
    SetUpdateBusy(false);
}

void TUpdateService::finish()
{
    if (!m_busy)
        return;
    end();
    emit finished();
    emit ended();
}

void TUpdateService::fail(const QString &text)
{
    if (!m_busy)
        return;
    // The text is stored before the signals are emitted, so slots of failed and ended can read
    // lastError; begin clears it again.
    m_lastError = text;
    end();
    emit failed(text);
    emit ended();
}
