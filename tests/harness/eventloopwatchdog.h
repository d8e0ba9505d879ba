#pragma once

// Ends a test program that hangs, with a clear message, instead of letting it wait for the
// test runner's time-out: a timer of the main thread marks each turn of the event loop (nested
// loops of dialogs and server waits turn it too), and a thread of its own aborts the program
// when no turn came for the given time. Header only, for tests with and without the fixture.

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace fk::test {

class EventLoopWatchdog
{
public:
    // what names the test in the message (the running test function, say).
    explicit EventLoopWatchdog(std::chrono::seconds limit, std::string what = {})
        : m_limit(limit), m_what(std::move(what))
    {
        beat();
        m_beat.setInterval(100);
        QObject::connect(&m_beat, &QTimer::timeout, &m_beat, [this] { beat(); });
        m_beat.start();
        m_thread = std::thread([this] { watch(); });
    }
    ~EventLoopWatchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    EventLoopWatchdog(const EventLoopWatchdog &) = delete;
    EventLoopWatchdog &operator=(const EventLoopWatchdog &) = delete;

    // What the program is doing now, for the message (set from the main thread).
    void setStep(const std::string &step)
    {
        const std::lock_guard lock(m_mutex);
        m_step = step;
    }

private:
    using Clock = std::chrono::steady_clock;

    void beat() { m_last.store(Clock::now().time_since_epoch().count()); }

    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            m_wake.wait_for(lock, std::chrono::milliseconds(250));
            if (m_stop)
                return;
            const Clock::time_point last{Clock::duration(m_last.load())};
            if (Clock::now() - last < m_limit)
                continue;
            std::fprintf(stderr,
                         "FAIL: the event loop of the main thread has not turned for %lld s: the "
                         "program hangs%s%s%s%s\n",
                         static_cast<long long>(m_limit.count()), m_what.empty() ? "" : " in ",
                         m_what.c_str(), m_step.empty() ? "" : ", at: ", m_step.c_str());
            std::fflush(stderr);
            std::abort();
        }
    }

    const std::chrono::seconds m_limit;
    const std::string m_what;
    std::string m_step;
    QTimer m_beat;
    std::atomic<Clock::rep> m_last{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace fk::test
