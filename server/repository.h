#pragma once

// The document repository: one folder per namespace, one sub-folder per car, plain files.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class Repository
{
public:
    explicit Repository(QString root);

    // The name a client-given file name is stored under: its base name (folders
    // before the last '/' or '\' dropped). Absolute names, names with a ".."
    // component, empty names, "." and names with control characters are refused.
    static std::optional<QString> storedName(const QString &clientName);
    // A namespace ("Fendrake.CarPhotos") is one folder name: letters, digits, '_',
    // '-' and '.', starting with a letter or digit, without "..".
    static bool isValidNamespace(const QString &ns);
    // An extension as the client gives it (".jpg"): a dot and up to 10 letters or digits.
    static bool isValidExtension(const QString &ext);

    // Each returns false (nothing changed) when the namespace, car id or name is refused.
    bool store(const QString &ns, qint64 carId, const QString &clientName, const QByteArray &data);
    // Stores under a fresh name "<id>_<file type>_<time stamp><extension>"; returns the
    // name, or nullopt when refused. The file type is up to 40 letters and digits of any
    // script, "_" and "-".
    std::optional<QString> storeNew(const QString &ns, qint64 carId, const QString &fileType,
                                    const QString &extension, const QByteArray &data);
    bool remove(const QString &ns, qint64 carId, const QString &clientName);
    std::optional<QByteArray> fetch(const QString &ns, qint64 carId, const QString &clientName) const;
    // Names and sizes of the car's files, sorted by name; nullopt when refused.
    std::optional<QList<QPair<QString, qint64>>> list(const QString &ns, qint64 carId) const;

    QString root() const { return m_root; }

private:
    std::optional<QString> folder(const QString &ns, qint64 carId) const;
    std::optional<QString> filePath(const QString &ns, qint64 carId, const QString &clientName) const;

    QString m_root;
};
