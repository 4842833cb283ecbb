// What the benchmarks measure of the window, shared by the reload cases and
// the picture cases: the GUI thread's stalls, paints, peak memory, and cases
// run in processes of their own.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

constexpr int tickMs = 2;

// A timer that should fire every tickMs on the GUI thread: how late it fires
// is how long the window did not answer.
class StallMonitor
{
public:
    StallMonitor()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(tickMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }

    void start(std::function<void()> onTick = {})
    {
        m_onTick = std::move(onTick);
        m_late.clear();
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop()
    {
        tick();
        m_timer.stop();
    }
    [[nodiscard]] double maxMs() const { return m_late.empty() ? 0 : *std::max_element(m_late.begin(), m_late.end()); }
    [[nodiscard]] double p99Ms() const
    {
        if (m_late.empty())
            return 0;
        std::vector<double> sorted = m_late;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.99))];
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_late.push_back(std::max(0.0, double(now - m_last) / 1e6 - tickMs));
        m_last = now;
        if (m_onTick)
            m_onTick();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::vector<double> m_late;
    std::function<void()> m_onTick;
};

// Calls back whenever the widget paints.
class PaintWatch : public QObject
{
public:
    PaintWatch(QWidget *widget, std::function<void()> painted)
        : m_painted(std::move(painted))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_painted;
};

// Runs the event loop for a while; what the watch does meanwhile settles.
void settle(int ms);
bool writeFile(const QString &path, const QByteArray &bytes);
// The most memory this process has had resident, in MiB.
double peakMiB();
// Runs this program with the arguments and reads the numbers it prints.
QList<double> runChild(const QStringList &arguments);
