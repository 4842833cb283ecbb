#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringMatcher>
#include <QTimer>

#include <vector>

class QPlainTextEdit;
class QTextDocument;

// Finds every match of a pattern in the editor's text, line by line, and keeps
// them in step with the text as it loads, grows and is replaced.
//
// The editor's document belongs to the GUI thread and changes under the search
// at any time, so the search runs there, in slices of a few milliseconds
// between which the window answers. Whatever the document changes is marked
// as not searched yet and searched again, line by line; the rest of the
// matches only move.
class TextSearch : public QObject
{
    Q_OBJECT

public:
    struct Match
    {
        int position = 0; // in the document
        int length = 0;

        [[nodiscard]] bool operator==(const Match &other) const
        {
            return position == other.position && length == other.length;
        }
    };

    enum class Status {
        Off,      // no pattern
        Invalid,  // the regular expression does not compile
        Counting, // part of the text is not searched yet
        TooMany,  // counting stopped at maxMatches
        Done,
    };

    // More matches than this are not counted: past it they would cost more
    // memory than the text they are in.
    static constexpr int maxMatches = 5 * 1000 * 1000;

    explicit TextSearch(QPlainTextEdit *edit, QObject *parent = nullptr);

    // Searches anew for pattern; an empty one stops searching.
    void setPattern(const QString &pattern, Qt::CaseSensitivity sensitivity, bool regularExpression);

    // Makes current the first match at or after position, or the last one
    // before it, going round the end of the text, once the text in between is
    // searched: found() tells. Without any match, it waits for one to come.
    void findNext(int position);
    void findPrevious(int position);
    // Gives up a findNext() or findPrevious() still under way.
    void stopFinding();

    [[nodiscard]] Status status() const;
    [[nodiscard]] QString errorString() const { return m_regex.errorString(); }
    [[nodiscard]] int count() const { return int(m_matches.size()); }
    // The current match's number counted from 0, or -1 when there is none or
    // text before it is not searched yet.
    [[nodiscard]] int currentNumber() const;
    [[nodiscard]] bool hasCurrent() const { return m_current >= 0; }
    [[nodiscard]] Match current() const;

    // The matches in one line of text that starts at position `at`.
    void searchLine(const QString &line, int at, std::vector<Match> &found) const;

public slots:
    // The editor shows another document object: the search follows it.
    void documentReplaced();

signals:
    // The count, the status or the current match changed.
    void changed();
    // A findNext() or findPrevious() made a match current.
    void found();

private:
    struct Range
    {
        int start;
        int end;
    };
    // Where the current match was, kept to find it again once its line is
    // searched anew.
    struct Place
    {
        int line = -1;
        int column = 0;
        QString text;
    };
    struct Seek
    {
        bool active = false;
        bool forward = true;
        int position = 0;
    };

    [[nodiscard]] bool isActive() const;
    [[nodiscard]] bool follows();
    void follow(QTextDocument *document);
    void restart();
    void contentsChange(int position, int removed, int added);
    void scanSlice();
    [[nodiscard]] int scanSpan(int start, int end, const QElapsedTimer &slice, std::vector<Match> &found,
                               int &wantedAt);
    void replaceMatches(int start, int end, std::vector<Match> &found, int wantedAt);
    void addPending(int start, int end);
    void removePending(int start, int end);
    [[nodiscard]] bool pendingBetween(int start, int end) const;
    void setCurrent(int index);
    void loseCurrent();
    void resolveSeek();
    void schedule();

    QPointer<QPlainTextEdit> m_edit;
    QPointer<QTextDocument> m_document;
    QMetaObject::Connection m_contents;

    QString m_pattern;
    bool m_regularExpression = false;
    QStringMatcher m_matcher;
    QRegularExpression m_regex;

    std::vector<Match> m_matches; // sorted, one line never overlapping the next
    std::vector<Range> m_pending; // not searched yet: sorted, apart, widened to whole lines when searched
    int m_scanFrom = 0;           // where searching goes on first: where the reader looks
    int m_current = -1;           // index into m_matches
    Place m_place;                // of the current match
    bool m_placeStale = false;    // lines before the current match changed since m_place was taken
    Place m_wanted;               // a current match lost to a change, found again in the same place
    Seek m_seek;
    QTimer m_slice;
};
