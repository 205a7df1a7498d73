#pragma once
// The one-line JSON answer of the code generator programs:
// [{"metadata":{"filename":...,"duration":...,"version":4.11,"codegen_time":...},
//   "code_count":N,"code":"...","tag":0}]
#include <QByteArray>
#include <QString>

QByteArray JsonQuoted(const QString &text);
QByteArray CodegenJsonLine(const QString &fileName, double durationSeconds, double codegenSeconds,
                           int codeCount, const QString &code);
