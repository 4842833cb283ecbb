#pragma once

#include <QByteArray>
#include <QImage>
#include <QMetaType>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <memory>

class DocumentFile;
struct DocumentRead;

// An opened PDF document: cheap to copy, and shared by every copy. Its pages
// are rendered on workers, one page at a time for one document.
class Document
{
public:
    Document() = default;

    [[nodiscard]] bool isNull() const { return !m_file; }
    [[nodiscard]] int pageCount() const;
    // In points, as the page is shown: rotated where the document says so.
    [[nodiscard]] QSizeF pageSize(int index) const;

    // Any thread but the GUI's; never two renders of one document at a time.
    // Renders the part region (in pixels) of a page shown at size pixels,
    // opaque on the page's paper. A null image where the page cannot be drawn.
    [[nodiscard]] QImage render(int index, QSize size, QRect region) const;

private:
    friend DocumentRead readDocument(const QByteArray &bytes);
    std::shared_ptr<const DocumentFile> m_file;
};

Q_DECLARE_METATYPE(Document)

// What reading a document's bytes gives: the document, or why it cannot be shown.
struct DocumentRead
{
    Document document;
    QString error;       // empty when the document opened
    bool locked = false; // it opened, but needs a password
};

// Whether the bytes begin as a PDF file does; the rest may still be damaged.
[[nodiscard]] bool isDocument(const QByteArray &head);

// Opens a PDF file's bytes. Runs on any thread; takes as long as reading
// the document's structure takes, never as long as rendering it.
[[nodiscard]] DocumentRead readDocument(const QByteArray &bytes);
