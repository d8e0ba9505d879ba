// Writes the program's title-application form: a one-page fillable PDF whose text fields are
// named like the columns of the server's view vw_nw_title_application (and USER_NAME, the
// clerk who fills it), which TdmMain::FillPdfForm fills by name.
//
//   fk-make-title-form <output.pdf>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// One labelled text field of the form: x and y are the bottom-left corner of its box in points,
// and width is its width. The height is not stored here; main uses 48 for a multiline field and 18
// otherwise.
struct Field
{
    const char *name;  // the view's column
    const char *label; // printed left of the field
    double x, y, width;
    bool multiline;
};

// Letter, in points from the bottom left.
const std::vector<Field> kFields = {
    {"VIN", "Vehicle identification number", 72, 640, 300, false},
    {"YEAR", "Year", 390, 640, 60, false},
    {"MAKE", "Make", 72, 596, 140, false},
    {"MODEL", "Model", 230, 596, 140, false},
    {"BODY_TYPE", "Body style", 390, 596, 150, false},
    {"COLOR", "Major color", 72, 552, 140, false},
    {"LICENSE_PLATE_NUM", "License plate", 230, 552, 140, false},
    {"LICENSE_STATE", "Plate state", 390, 552, 60, false},
    {"CURRENT_MILEAGE", "Odometer reading", 72, 508, 140, false},
    {"TITLE_NUM", "Previous title number", 230, 508, 140, false},
    {"TITLE_STATE", "Title state", 390, 508, 60, false},
    {"PREVIOUS_OWNER_INFO", "Previous owner (name and address)", 72, 420, 468, true},
    {"NAME_FOR_TITLE", "Applicant (title to be issued to)", 72, 360, 300, false},
    {"INSURED", "Insured", 72, 316, 220, false},
    {"CLAIM_NUM", "Claim number", 310, 316, 230, false},
    {"CTRL_NUM", "Control number", 72, 272, 140, false},
    {"CAR_ID", "Car id", 230, 272, 140, false},
    {"USER_NAME", "Prepared by", 72, 200, 300, false},
};

// Puts a backslash before every parenthesis and backslash, because these characters delimit a PDF
// literal string and each label is written inside "(...) Tj". For example, "Name (first)" becomes
// "Name \(first\)".
std::string escaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // Exit codes: 2 means the argument count is wrong, 1 means qpdf threw while the form was being
    // built or written, and 0 means success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.pdf>\n", argv[0]);
        return 2;
    }
    try {
        QPDF q;
        q.emptyPDF();
        // Helvetica and Helvetica-Bold are standard Type 1 fonts, so only a font dictionary is
        // made and no font file is embedded. The content stream refers to them as F1 and F2
        // through the page resources below.
        auto helv = q.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
        auto bold = q.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold "
                                    "/Encoding /WinAnsiEncoding >>"));
        auto page = q.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
        auto resources = QPDFObjectHandle::parse("<< /Font << >> >>");
        resources.getKey("/Font").replaceKey("/F1", helv);
        resources.getKey("/Font").replaceKey("/F2", bold);
        page.replaceKey("/Resources", resources);

        std::string content =
            "BT /F2 16 Tf 72 730 Td (Application for Certificate of Title) Tj ET\n"
            "BT /F1 9 Tf 72 712 Td (Salvage vehicle - to be filed with the state "
            "titling office) Tj ET\n"
            "0.5 w 72 700 m 540 700 l S\n";
        std::vector<QPDFObjectHandle> fields;
        for (const Field &f : kFields) {
            // The label's baseline sits 3 points above the top of the box. For VIN, y is 640 and
            // the height is 18, so the label is drawn at 661.
            const double height = f.multiline ? 48 : 18;
            content += "BT /F1 7 Tf " + std::to_string(f.x) + " " +
                       std::to_string(f.y + height + 3) + " Td (" + escaped(f.label) + ") Tj ET\n";
            // Draws the field's outline in 0.75 gray, then sets the stroke colour back to black
            // with "0 G" so later lines are black.
            content += "0.75 G " + std::to_string(f.x) + " " + std::to_string(f.y) + " " +
                       std::to_string(f.width) + " " + std::to_string(height) + " re S 0 G\n";
            // Each widget is also its own field (the merged form). /T is the name the form filler
            // matches against the view's column. /F 4 is the print flag. /DA draws the text in
            // /Helv 9, and /Helv must resolve through the AcroForm /DR set below.
            auto widget = q.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /DA (/Helv 9 Tf 0 g) >>"));
            widget.replaceKey("/T", QPDFObjectHandle::newString(f.name));
            widget.replaceKey(
                "/Rect", QPDFObjectHandle::newArray({QPDFObjectHandle::newReal(f.x, 2),
                                                     QPDFObjectHandle::newReal(f.y, 2),
                                                     QPDFObjectHandle::newReal(f.x + f.width, 2),
                                                     QPDFObjectHandle::newReal(f.y + height, 2)}));
            // 4096 is the multiline bit of a text field's /Ff flags.
            if (f.multiline)
                widget.replaceKey("/Ff", QPDFObjectHandle::newInteger(4096));
            // /P links the widget back to its page. The same handles are listed in the page's
            // /Annots and in the AcroForm's /Fields.
            widget.replaceKey("/P", page);
            fields.push_back(widget);
        }
        content += "0.5 w 72 190 m 372 190 l S\n"
                   "BT /F1 7 Tf 72 180 Td (Signature of applicant or agent) Tj ET\n";
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, content));
        page.replaceKey("/Annots", QPDFObjectHandle::newArray(fields));

        // /DR maps /Helv to the same font object as F1, so filled-in text uses Helvetica.
        auto acroForm = QPDFObjectHandle::parse("<< /DA (/Helv 9 Tf 0 g) /DR << /Font << >> >> >>");
        acroForm.getKey("/DR").getKey("/Font").replaceKey("/Helv", helv);
        acroForm.replaceKey("/Fields", QPDFObjectHandle::newArray(fields));
        q.getRoot().replaceKey("/AcroForm", q.makeIndirectObject(acroForm));
        // Passing false appends the page after any existing pages. The document is empty here, so
        // it becomes page one.
        QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(page), false);

        QPDFWriter writer(q, argv[1]);
        writer.setStaticID(true); // the same bytes on every build
        writer.write();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
