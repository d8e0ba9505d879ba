/*
 * Applies a BSDIFF40 patch to old bytes in memory. The 32-byte header holds the lengths of the
 * bzip2-compressed control and diff blocks and the new size; the rest of the patch is the extra
 * block. Three BzReaders stream the blocks in step: each control triple says how many diff bytes
 * to add onto old bytes, how many extra bytes to copy verbatim, and how far to move in the old
 * data. PatchFile reads both files whole and writes the result.
 */
#include "platform/update/bspatch.h"

#include "platform/files/wholefile.h"
#include "platform/update/updateerror.h"

#include <QFile>

#include <bzlib.h>

#include <cstring>

namespace update {

namespace {

// The largest new file a patch may describe.
constexpr qint64 kMaxNewSize = qint64(2) << 30;

Error badPatch()
{
    return Error(QStringLiteral("The update's difference file is damaged."));
}

qint64 offtin(const unsigned char *buf)
{
    // Eight bytes, least significant first, with the top bit of the last as the sign: 05 01 00 00
    // 00 00 00 80 gives 1*256+5 = 261, negated to -261.
    qint64 y = buf[7] & 0x7F;
    for (int i = 6; i >= 0; --i)
        y = y * 256 + buf[i];
    return (buf[7] & 0x80) ? -y : y;
}

// Reads one bzip2 block of the patch piece by piece.
class BzReader
{
public:
    BzReader(const char *data, qint64 size)
    {
        std::memset(&m_stream, 0, sizeof m_stream);
        // Zero verbosity and the normal, not small-memory, decoder.
        if (BZ2_bzDecompressInit(&m_stream, 0, 0) != BZ_OK)
            throw badPatch();
        m_stream.next_in = const_cast<char *>(data);
        m_stream.avail_in = unsigned(size);
    }
    ~BzReader() { BZ2_bzDecompressEnd(&m_stream); }
    BzReader(const BzReader &) = delete;
    BzReader &operator=(const BzReader &) = delete;

    void read(char *out, qint64 length)
    {
        while (length > 0) {
            // avail_out is an unsigned int, so each call asks for at most 1<<30 bytes.
            const unsigned chunk = unsigned(qMin<qint64>(length, 1 << 30));
            m_stream.next_out = out;
            m_stream.avail_out = chunk;
            const int rc = BZ2_bzDecompress(&m_stream);
            const qint64 got = chunk - m_stream.avail_out;
            // Besides decoder errors, a call that yields nothing at stream end or with input used
            // up throws, so a short block cannot loop forever.
            if ((rc != BZ_OK && rc != BZ_STREAM_END) || (got == 0 && rc == BZ_STREAM_END) ||
                (got == 0 && m_stream.avail_in == 0))
                throw badPatch();
            out += got;
            length -= got;
        }
    }

private:
    bz_stream m_stream;
};

} // namespace

QByteArray ApplyPatch(const QByteArray &oldBytes, const QByteArray &patch)
{
    if (patch.size() < 32 || std::memcmp(patch.constData(), "BSDIFF40", 8) != 0)
        throw badPatch();
    const auto *header = reinterpret_cast<const unsigned char *>(patch.constData());
    const qint64 ctrlLen = offtin(header + 8);
    const qint64 diffLen = offtin(header + 16);
    const qint64 newSize = offtin(header + 24);
    const qint64 body = patch.size() - 32;
    // The checks run in order, so body - ctrlLen is computed only once ctrlLen is known to fit in
    // body.
    if (ctrlLen < 0 || diffLen < 0 || newSize < 0 || newSize > kMaxNewSize || ctrlLen > body ||
        diffLen > body - ctrlLen)
        throw badPatch();

    const char *base = patch.constData() + 32;
    BzReader ctrl(base, ctrlLen);
    BzReader diff(base + ctrlLen, diffLen);
    BzReader extra(base + ctrlLen + diffLen, body - ctrlLen - diffLen);

    QByteArray out(newSize, '\0');
    const qint64 oldSize = oldBytes.size();
    qint64 oldPos = 0;
    qint64 newPos = 0;
    // Each triple consumes 24 control bytes, so triples that add and copy nothing still end with
    // badPatch once the control block runs out.
    while (newPos < newSize) {
        unsigned char buf[24];
        ctrl.read(reinterpret_cast<char *>(buf), 24);
        const qint64 add = offtin(buf);
        const qint64 copy = offtin(buf + 8);
        const qint64 seek = offtin(buf + 16);
        // add is bounded by the room left in out, so diff.read stays inside the buffer.
        if (add < 0 || copy < 0 || add > newSize - newPos)
            throw badPatch();
        diff.read(out.data() + newPos, add);
        for (qint64 i = 0; i < add; ++i) {
            const qint64 o = oldPos + i;
            // Positions outside the old data add nothing: there the diff byte is taken as it
            // stands.
            if (o >= 0 && o < oldSize)
                out[newPos + i] = char(out.at(newPos + i) + oldBytes.at(o));
        }
        newPos += add;
        oldPos += add;
        if (copy > newSize - newPos)
            throw badPatch();
        extra.read(out.data() + newPos, copy);
        newPos += copy;
        // A seek further away is refused once oldPos is already more than kMaxNewSize past either
        // end in that direction.
        if ((seek > 0 && oldPos > kMaxNewSize) || (seek < 0 && oldPos < -kMaxNewSize))
            throw badPatch();
        oldPos += seek;
    }
    return out;
}

void PatchFile(const QString &oldFile, const QString &patchFile, const QString &newFile)
{
    QFile oldF(oldFile);
    QFile patchF(patchFile);
    if (!oldF.open(QIODevice::ReadOnly) || !patchF.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read \"%1\" or \"%2\".").arg(oldFile, patchFile));
    // Both files are read whole into memory before the patch is applied.
    const QByteArray result = ApplyPatch(oldF.readAll(), patchF.readAll());
    QString error;
    if (!files::WriteWholeFile(newFile, result, &error))
        throw Error(QStringLiteral("Cannot write \"%1\": %2").arg(newFile, error));
}

} // namespace update
