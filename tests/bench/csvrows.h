#pragma once
// The rows of a CSV file as a reader of its own takes them (Python's csv
// module, the file read as UTF-8): what a spreadsheet would put in each
// cell. A file that reader cannot read fails the calling test.
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>

inline QJsonArray csvRows(const QString& path)
{
    QProcess p;
    p.start(testpaths::python(),
            {"-c",
             "import csv, json, sys\n"
             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
             "    print(json.dumps(list(csv.reader(f))))\n",
             path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "the CSV reader could not read " << path.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return QJsonArray();
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}
