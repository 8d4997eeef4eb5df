// The update check's request: one asynchronous GET of "/Version.ini" on the
// site's host, never blocking the window. GUI thread; the answer arrives
// later through onDone, from the event loop.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// What a request came to.
struct TUpdateAnswer {
    // The site answered with an HTTP status (any): the check counts as done
    // and the stored date moves on. False when no connection could be made
    // or nothing came within the transfer limit.
    bool answered = false;
    int httpStatus = 0;
    // The version text of an HTTP 200 answer within the size limit; empty
    // otherwise.
    std::string version;
};

class TUpdateRequest : public QObject {
public:
    // host: a plain host name or IPv4 address (IsPlainHost); port 80 in the
    // program, another in tests. versionFile: where the answer is kept
    // ("Version.ini" in the data folder), replaced whole on HTTP 200 only.
    TUpdateRequest(std::string host, int port, std::string versionFile, QObject *parent = nullptr);
    // The transfer limit [ms]; tests shorten it.
    int limitMs = 5000;
    ~TUpdateRequest() override;

    // Sends the request; false (and no request) when the host is not plain.
    bool Start();
    bool Running() const { return reply_ != nullptr; }
    std::function<void(const TUpdateAnswer &)> onDone;

private:
    void Finish(TUpdateAnswer answer);
    void ReadSome();

    std::string host_;
    int port_;
    std::string versionFile_;
    std::unique_ptr<QNetworkAccessManager> net_;
    QNetworkReply *reply_ = nullptr;
    QTimer *limit_ = nullptr;
    QByteArray body_;
    bool oversized_ = false;
};

class TMainConfig;

// The step "Checking for updates": when the stored date has passed and a
// host is set, asks the site; a newer version is offered with messages
// "00036" and "00037", Yes opens the web address of "00038"; an answered
// request moves the stored date on by 30 days. Nothing waits: the offer
// comes from the event loop when the answer arrives.
class TUpdateCheck : public QObject {
public:
    struct Hooks {
        std::function<std::string(const std::string &id)> messageText;
        std::function<bool(const std::string &text)> askYesNo; // the offer; true is Yes
    };

    TUpdateCheck(TMainConfig &config, Hooks hooks, QObject *parent = nullptr);

    // Sends the request when today is later than the stored date and the
    // host ([General] UpdateHost) is a plain host name or IPv4 address; true
    // when a request went out. port: 80, another in tests.
    bool Start(std::chrono::sys_days today, int port = 80);
    bool Running() const { return request_ && request_->Running(); }

    // After each answer or failure (tests wait on it).
    std::function<void(const TUpdateAnswer &)> onFinished;
    std::string onlineVersion;
    // The transfer limit of the request [ms]; tests shorten it.
    int transferLimitMs = 5000;

private:
    void Answered(const TUpdateAnswer &answer);

    TMainConfig &config_;
    Hooks hooks_;
    std::unique_ptr<TUpdateRequest> request_;
};
