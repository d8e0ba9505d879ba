#pragma once

// The test pages of the printer setup dialog, built in code: the general "Printer Test Page"
// and the test card, paper badge and file label of the usages that print on cards and labels.

#include "platform/report/layout.h"

#include <QString>

// "Printer Test Page": the heading, the memo "PrinterName" (Courier New) and the memo
// "PageNumber"; portrait Letter, or landscape.
report::Layout PrinterTestPageLayout(bool landscape = false);
// The test card for "Card_Printer": front and back of a card, each in a rounded rectangle,
// with the variables BarcodeValue, Name, Company, Phone, FAX, Email and Type.
report::Layout TestCardLayout();
// The badge for "Paper_Badge": name, company, the type "Buyer", a number, a bar code of
// [BarcodeValue] and the date; variables BarcodeValue, Name, Company, Type, TempCode, MidText.
report::Layout PaperBadgeLayout();
// The label for "LabelPrinter": "Top-Left", "Bottom-Left", "Top-Right" and "Bottom-Right" at
// its corners.
report::Layout FileLabelLayout();

// The built-in layout a usage is tested with, by its name trimmed and in upper case:
// "CARD_PRINTER", "PAPER_BADGE" and "LABELPRINTER" have their own; every other usage
// prints the general test page.
enum class TTestPageKind
{
    General,
    Card,
    Badge,
    FileLabel
};
TTestPageKind TestPageKindOf(const QString &usage);

// The text of the memo "PrinterName" for a usage's row.
QString TestPagePrinterText(const QString &printer, const QString &tray, const QString &trayCode);
