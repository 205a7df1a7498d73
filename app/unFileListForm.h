#pragma once
// A message with a list of files under it: the files a batch could not
// save, the files an undo refused. The list scrolls, so a thousand
// failures fit as well as one.
#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;

class TfmFileList : public QDialog {
    Q_OBJECT
public:
    TfmFileList(const QString &text, const QStringList &lines, QWidget *parent = nullptr);

    QLabel *lblText = nullptr;
    QListWidget *lstFiles = nullptr;
};
