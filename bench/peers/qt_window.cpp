// The floor of a Qt Widgets window's start, the peer of the start-up
// benchmark (bench/startup.sh): a main window with a menu, a tool bar, a
// folder tree and a table, shown and painted once. With
// VELMORA_STARTUP_REPORT set it prints its first paint as velmora does and
// ends there.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>

namespace {

class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer &sinceMain) : sinceMain_(sinceMain) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, [elapsed = sinceMain_] {
                std::fprintf(stderr, "qt_window: window painted %.1f ms after main()\n",
                             double(elapsed.nsecsElapsed()) / 1e6);
                std::fflush(stderr);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    QElapsedTimer sinceMain_;
};

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    QMainWindow window;
    for (const char *title : {"&File", "&Edit", "&View", "&Help"}) {
        QMenu *menu = window.menuBar()->addMenu(QString::fromLatin1(title));
        for (int i = 0; i < 8; ++i)
            menu->addAction(QStringLiteral("Command %1").arg(i));
    }
    QToolBar *tools = window.addToolBar(QStringLiteral("Tools"));
    for (int i = 0; i < 8; ++i)
        tools->addAction(QStringLiteral("Tool %1").arg(i));
    auto *folders = new QFileSystemModel(&window);
    folders->setRootPath(QString());
    auto *tree = new QTreeView;
    tree->setModel(folders);
    auto *table = new QTableWidget(0, 8);
    auto *split = new QSplitter;
    split->addWidget(tree);
    split->addWidget(table);
    window.setCentralWidget(split);
    window.resize(1000, 700);
    FirstPaint report(sinceMain);
    if (!qEnvironmentVariableIsEmpty("VELMORA_STARTUP_REPORT"))
        window.installEventFilter(&report);
    window.show();
    return app.exec();
}
