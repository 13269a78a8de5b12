#pragma once

#include <QObject>

class QSocketNotifier;

namespace base {

// SIGTERM, SIGINT and SIGHUP, turned into a Qt signal on the event loop: a close forced by the
// system. The signal handler itself only writes one byte into a socket pair.
class SystemSignals : public QObject {
    Q_OBJECT

public:
    explicit SystemSignals(QObject* parent = nullptr);
    ~SystemSignals() override;

Q_SIGNALS:
    void closeRequested();

private:
    void readSignal();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace base
