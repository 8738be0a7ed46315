#pragma once
// Event 1011: the export thread could not write one of its files. The
// application shows a warning naming the file.

#include <QEvent>
#include <QString>

class ExportFailedEvent : public QEvent
{
public:
    static constexpr QEvent::Type Type = QEvent::Type(1011);
    ExportFailedEvent(const QString& fileName, const QString& reason)
        : QEvent(Type), m_fileName(fileName), m_reason(reason) {}
    QString fileName() const { return m_fileName; }
    QString reason() const { return m_reason; }
    // The warning's text.
    QString text() const
    {
        return QStringLiteral("The stack could not be exported to ") + m_fileName
            + (m_reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + m_reason);
    }

private:
    QString m_fileName;
    QString m_reason;
};
