// The probe window as the Wayland benchmarks' witness: every press and release it receives, with its arrival time.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qn::bench {

class ProbeWitness {
public:
    // Started with `args` besides --times; `nudge` moves the pointer a little while the window has no pointer focus
    // yet (the pointer enters a window only once it moves).
    ProbeWitness(const QStringList& args, const std::function<void(int tries)>& nudge) {
        process_.start(QStringLiteral(QN_PROBE_PATH), QStringList{QStringLiteral("--times")} + args);
        for (int tries = 0; !ready_; ++tries) {
            if (tries == 40) throw std::runtime_error("the probe window got no pointer or keyboard focus");
            read(250);
            if (!ready_) nudge(tries);
        }
    }
    ~ProbeWitness() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    ProbeWitness(const ProbeWitness&) = delete;
    ProbeWitness& operator=(const ProbeWitness&) = delete;

    // Reads what has arrived, waiting up to `ms` for more.
    void read(int ms) {
        process_.waitForReadyRead(ms);
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            if (line == QLatin1String("ready")) ready_ = true;
            const qsizetype at = line.lastIndexOf(QLatin1String(" @"));
            if (at > 0) lines_.push_back({line.left(at).toStdString(), line.mid(at + 2).toLongLong()});
        }
    }
    void keep_reading(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) read(20);
    }

    struct Line {
        std::string text;
        long long us;
    };
    const std::vector<Line>& lines() const { return lines_; }
    // Arrival times of the lines that read `what`, in microseconds.
    std::vector<long long> times_of(const std::string& what) const {
        std::vector<long long> at;
        for (const auto& [text, us] : lines_) {
            if (text == what) at.push_back(us);
        }
        return at;
    }

private:
    QProcess process_;
    std::vector<Line> lines_;
    bool ready_ = false;
};

}  // namespace qn::bench
