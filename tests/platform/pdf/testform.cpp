/*
 * Builds a one-page PDF with qpdf from hand-made objects and writes it to the given path. The
 * objects are two standard fonts, a page whose content stream draws the labels, widget annotations
 * for the fields, and an AcroForm dictionary that ties them together. The document-level /DR fonts
 * and /DA give a form filler a default font for new appearances. Only the check box carries its
 * own appearance streams.
 */
#include "testform.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

// Makes a text-field widget 300 wide and 18 high at height y; for example, y = 700 gives /Rect
// [200 700 500 718]. /T names it and /P points back to its page.
QPDFObjectHandle textField(QPDF &q, const char *name, int y, QPDFObjectHandle page)
{
    auto field = q.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /DA (/Helv 10 Tf 0 g)"
        " /Rect [200 " +
        std::to_string(y) + " 500 " + std::to_string(y + 18) + "] >>"));
    field.replaceKey("/T", QPDFObjectHandle::newString(name));
    field.replaceKey("/P", page);
    return field;
}

} // namespace

void writeTestForm(const QString &path)
{
    QPDF q;
    q.emptyPDF();

    auto helv = q.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    auto zapf = q.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"));

    auto page =
        q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    auto resources = QPDFObjectHandle::parse("<< /Font << >> >>");
    resources.getKey("/Font").replaceKey("/F1", helv);
    page.replaceKey("/Resources", resources);
    // The labels start at 700, and each Td moves down 40, to 660, 620 and 580: the heights the
    // field widgets are placed at.
    page.replaceKey("/Contents",
                    QPDFObjectHandle::newStream(
                        &q, "BT /F1 14 Tf 72 740 Td (Title application) Tj ET\n"
                            "BT /F1 10 Tf 72 700 Td (Owner) Tj 0 -40 Td (VIN) Tj"
                            " 0 -40 Td (Control number) Tj 0 -40 Td (Address) Tj ET\n"));

    QPDFObjectHandle owner = textField(q, "OWNER_NAME", 700, page);
    QPDFObjectHandle vin = textField(q, "VIN", 660, page);
    QPDFObjectHandle control = textField(q, "CONTROL_NO", 620, page);

    // owner.address: a parent field without a widget and a widget kid.
    auto parent = q.makeIndirectObject(QPDFObjectHandle::parse("<< /T (owner) /FT /Tx >>"));
    QPDFObjectHandle address = textField(q, "address", 580, page);
    address.removeKey("/FT"); // inherited from the parent
    address.replaceKey("/Parent", parent);
    // The parent is listed in /Fields and the widget in /Annots, which makes the field's fully
    // qualified name owner.address.
    parent.replaceKey("/Kids", QPDFObjectHandle::newArray({address}));

    // A check box whose "on" appearance is called /On.
    auto on = QPDFObjectHandle::newStream(&q, "q 0 g BT /ZaDb 12 Tf 2 3 Td (4) Tj ET Q\n");
    on.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 16 16]"));
    auto onRes = QPDFObjectHandle::parse("<< /Font << >> >>");
    onRes.getKey("/Font").replaceKey("/ZaDb", zapf);
    on.getDict().replaceKey("/Resources", onRes);
    auto off = QPDFObjectHandle::newStream(&q, "");
    off.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 16 16]"));
    // The box starts unchecked, with /V and /AS both naming the /Off state. Its normal appearance
    // dictionary below holds the /On and /Off streams.
    auto paid = q.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Widget /FT /Btn /F 4 /T (PAID) /V /Off /AS /Off"
        " /Rect [200 540 216 556] /MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g) >>"));
    auto normal = QPDFObjectHandle::newDictionary();
    normal.replaceKey("/On", on);
    normal.replaceKey("/Off", off);
    auto ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", normal);
    paid.replaceKey("/AP", ap);
    paid.replaceKey("/P", page);

    // A push button: a field that takes no value (flag bit 17).
    auto button = q.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /F 4 /T (PRINT)"
        " /Rect [200 500 260 520] >>"));
    button.replaceKey("/P", page);

    page.replaceKey("/Annots",
                    QPDFObjectHandle::newArray({owner, vin, control, address, paid, button}));

    auto acroForm = QPDFObjectHandle::parse("<< /DA (/Helv 10 Tf 0 g) /DR << /Font << >> >> >>");
    acroForm.getKey("/DR").getKey("/Font").replaceKey("/Helv", helv);
    acroForm.getKey("/DR").getKey("/Font").replaceKey("/ZaDb", zapf);
    acroForm.replaceKey("/Fields",
                        QPDFObjectHandle::newArray({owner, vin, control, parent, paid, button}));
    q.getRoot().replaceKey("/AcroForm", q.makeIndirectObject(acroForm));

    // The page joins the page tree only after every object it refers to exists; false appends it
    // instead of putting it first.
    QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(page), false);

    // QFile::encodeName gives the path in the local file-system encoding for QPDFWriter's char*
    // file name.
    QPDFWriter writer(q, QFile::encodeName(path).constData());
    writer.write();
}
