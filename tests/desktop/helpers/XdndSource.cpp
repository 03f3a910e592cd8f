// Stands in for a file manager in the desktop tests: a small window that, when the mouse
// presses it, drags the paths of its command line to whatever lies under the pointer, as
// text/uri-list over XDND, offering copy, move and link as file managers do. It writes one line
// to its standard output for each drag that ends: "dropped <action>", where the action is the
// one the target took (0 when the target refused the drop).
//
// quillfen_xdnd_source [--at X,Y] PATH...

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <cstdio>

namespace {

class CDragSource : public QLabel {
public:
    explicit CDragSource(QList<QUrl> paths) : urls(std::move(paths)) {
        setText(QStringLiteral("drag me"));
        setAlignment(Qt::AlignCenter);
        setWindowTitle(QStringLiteral("quillfen-drag-source"));
        resize(160, 80);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(urls);
        drag->setMimeData(mime);
        const Qt::DropAction action =
            drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("dropped %d\n", static_cast<int>(action));
        std::fflush(stdout);
    }

private:
    QList<QUrl> urls;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    QPoint at(0, 0);
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--at") && i + 1 < args.size()) {
            const QStringList xy = args[++i].split(QLatin1Char(','));
            at = QPoint(xy.value(0).toInt(), xy.value(1).toInt());
            continue;
        }
        urls << QUrl::fromLocalFile(args[i]);
    }
    CDragSource source(urls);
    source.move(at);
    source.show();
    return QApplication::exec();
}
