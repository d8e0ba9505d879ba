#include "platform/report/pdfexport.h"

#include "platform/files/wholefile.h"
#include "platform/report/painterrenderer.h"
#include "platform/report/reporterror.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>

namespace report {

namespace {

// Pictures go into the PDF as JPEG: the writer embeds an image without alpha as DCT data, so
// each picture is flattened onto white and passed through the JPEG codec at the chosen quality.
Document withJpegPictures(const Document &doc, int quality)
{
    Document out = doc;
    for (Page &page : out.pages) {
        for (Primitive &item : page.items) {
            auto *image = std::get_if<ImageItem>(&item);
            if (!image || image->image.isNull())
                continue;
            QImage flat(image->image.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            {
                QPainter p(&flat);
                p.drawImage(0, 0, image->image);
            }
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(quality);
            if (writer.write(flat))
                flat.loadFromData(bytes, "jpeg");
            image->image = flat.convertToFormat(QImage::Format_RGB32);
        }
    }
    return out;
}

} // namespace

void exportPdf(const Document &doc, const QString &fileName, const PdfOptions &options)
{
    // The PDF is written beside the file and takes its place once it is complete on the disk:
    // an export that fails leaves the file that was there.
    const auto write = [&](QIODevice &file, QString *) {
        QPdfWriter writer(&file);
        writer.setResolution(options.resolution);
        writer.setCreator(options.creator);
        writer.setTitle(doc.title);
        if (doc.pages.empty()) {
            // A PDF needs a page; a report without pages gives one blank page.
            Document blank = doc;
            blank.pages.push_back(Page{QSizeF(612, 792), {}});
            printDocument(blank, writer);
        } else {
            printDocument(withJpegPictures(doc, options.jpegQuality), writer);
        }
        return true;
    };
    QString error;
    if (!files::WriteWholeFile(fileName, write, &error))
        throw ReportError(
            QStringLiteral("Cannot write the PDF file \"%1\": %2").arg(fileName, error));
}

} // namespace report
