#include "documentreader.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>

// Poppler's Qt binding comes in one flavour per Qt major version.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <poppler-qt6.h>
#else
#include <poppler-qt5.h>
#endif

#include <mutex>
#include <vector>

namespace {

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
std::unique_ptr<Poppler::Document> loadFromData(const QByteArray &bytes)
{
    return Poppler::Document::loadFromData(bytes);
}
std::unique_ptr<Poppler::Page> pageOf(const Poppler::Document &document, int index)
{
    return document.page(index);
}
#else
// Qt 5's binding hands over ownership as raw pointers.
std::unique_ptr<Poppler::Document> loadFromData(const QByteArray &bytes)
{
    return std::unique_ptr<Poppler::Document>(Poppler::Document::loadFromData(bytes));
}
std::unique_ptr<Poppler::Page> pageOf(const Poppler::Document &document, int index)
{
    return std::unique_ptr<Poppler::Page>(document.page(index));
}
#endif

// Poppler reports what it finds wrong in a file through one process-wide
// function. A read on this thread collects the messages, so that a damaged
// file can say why; at any other time they are dropped rather than printed.
thread_local QStringList *collected = nullptr;

void collect(const QString &message, const QVariant &)
{
    if (collected != nullptr)
        collected->append(message.trimmed());
}

class Collecting
{
public:
    explicit Collecting(QStringList *messages)
    {
        static std::once_flag installed;
        std::call_once(installed, [] { Poppler::setDebugErrorFunction(collect, QVariant()); });
        collected = messages;
    }
    ~Collecting() { collected = nullptr; }
    Collecting(const Collecting &) = delete;
    Collecting &operator=(const Collecting &) = delete;
};

// The last thing Poppler found wrong, without its "Syntax Error (123): "
// heading: the window puts its own in front.
QString damaged(const QStringList &messages)
{
    static const QRegularExpression heading(QStringLiteral("^[A-Za-z ]*(Error|Warning)( \\(\\d+\\))?: *"));
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        QString message = *it;
        message.remove(heading);
        if (!message.isEmpty())
            return message;
    }
    return QStringLiteral("not a readable PDF file");
}

} // namespace

class DocumentFile
{
public:
    std::unique_ptr<Poppler::Document> document;
    std::vector<QSizeF> pageSizes;
    // Poppler draws the pages of one document one at a time.
    mutable std::mutex rendering;
};

int Document::pageCount() const
{
    return m_file ? int(m_file->pageSizes.size()) : 0;
}

QSizeF Document::pageSize(int index) const
{
    if (index < 0 || index >= pageCount())
        return {};
    return m_file->pageSizes[size_t(index)];
}

QImage Document::render(int index, QSize size, QRect region) const
{
    const QSizeF points = pageSize(index);
    region &= QRect(QPoint(0, 0), size);
    if (points.isEmpty() || region.isEmpty())
        return {};
    const std::lock_guard<std::mutex> lock(m_file->rendering);
    const std::unique_ptr<Poppler::Page> page = pageOf(*m_file->document, index);
    if (!page)
        return {};
    const double xres = 72.0 * size.width() / points.width();
    const double yres = 72.0 * size.height() / points.height();
    QImage image = page->renderToImage(xres, yres, region.x(), region.y(), region.width(), region.height());
    if (image.isNull())
        return {};
    // The paper is opaque: a format that paints without blending.
    return image.convertToFormat(QImage::Format_RGB32);
}

bool isDocument(const QByteArray &head)
{
    // Readers accept the header anywhere in the first kilobyte.
    return head.left(1024).contains("%PDF-");
}

DocumentRead readDocument(const QByteArray &bytes)
{
    DocumentRead read;
    QStringList messages;
    const Collecting collecting(&messages);
    auto file = std::make_shared<DocumentFile>();
    file->document = loadFromData(bytes);
    if (!file->document) {
        read.error = damaged(messages);
        return read;
    }
    if (file->document->isLocked()) {
        read.error = QStringLiteral("it needs a password");
        read.locked = true;
        return read;
    }
    const int pages = file->document->numPages();
    if (pages <= 0) {
        read.error = messages.isEmpty() ? QStringLiteral("it has no pages") : damaged(messages);
        return read;
    }
    file->pageSizes.reserve(size_t(pages));
    for (int i = 0; i < pages; ++i) {
        const std::unique_ptr<Poppler::Page> page = pageOf(*file->document, i);
        QSizeF size = page ? page->pageSizeF() : QSizeF();
        // A page that cannot be read keeps its place, blank, in its neighbour's size.
        if (size.isEmpty())
            size = i > 0 ? file->pageSizes.back() : QSizeF(612, 792);
        file->pageSizes.push_back(size);
    }
    file->document->setRenderHint(Poppler::Document::Antialiasing);
    file->document->setRenderHint(Poppler::Document::TextAntialiasing);
    read.document.m_file = std::move(file);
    return read;
}
