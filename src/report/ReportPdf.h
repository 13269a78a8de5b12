#pragma once

#include "report/Report.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

class QIODevice;

namespace report {

// The width of a sensor's plot in the PDF's device pixels (300 per inch): MakeReport brings each
// sensor's records down to two points a pixel.
int PlotWidthPixels();

// Writes the report as an A4 PDF to `device`, open for writing: title, the audit verdict, per sensor
// its limits, figures, plot and excursions, then the events, the current faults, the
// acknowledgements, the alarm journal and the changes of settings; "Σελίδα N από M" at the foot of
// every page. Text needs a QGuiApplication (its font database; ApplicationForPdf makes one for a program
// without a display). False, with the reason in *error, without one or when the device cannot be written.
bool WritePdf(const Report& report, QIODevice& device, QString* error);

// What a program that writes a PDF and shows no window needs instead of its QCoreApplication: a
// QGuiApplication on the offscreen platform, whatever display there is or is not.
std::unique_ptr<QCoreApplication> ApplicationForPdf(int& argc, char** argv);

} // namespace report
