// Build-time maker of the user manuals: a Markdown text into a PDF.
// Usage: genmanual TEXT.md OUT.pdf "Title"
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: genmanual TEXT.md OUT.pdf TITLE\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "genmanual: cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument doc;
    doc.setMarkdown(QString::fromUtf8(in.readAll()));
    QFont font("DejaVu Sans");
    font.setPointSize(10);
    // No ligatures: the text of the PDF stays the text typed ("fi", not one glyph).
    font.setStyleStrategy(QFont::PreferNoShaping);
    doc.setDefaultFont(font);
    // Written beside the target and renamed: a failed run leaves no half PDF.
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "genmanual: cannot write %s\n", argv[2]);
        return 1;
    }
    {
        QPdfWriter pdf(&out);
        pdf.setTitle(QString::fromUtf8(argv[3]));
        pdf.setCreator("VyrCW");
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                      QPageLayout::Millimeter));
        doc.print(&pdf);
    }
    if (!out.commit()) {
        std::fprintf(stderr, "genmanual: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
