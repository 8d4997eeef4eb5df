/*
 * Asks the update host over HTTP for its version file and puts the offer to the user when a newer
 * version comes back. TUpdateCheck::Start creates a TUpdateRequest, whose own Start wires the
 * reply's signals; ReadSome gathers the body, and Finish ends the request and passes the answer
 * through onDone to Answered. The request's state hangs on reply_: non-null means running, and it
 * is cleared before onDone is called, so one request reports once.
 */
#include "mainwin/UpdateCheckNet.h"

#include "core/Fconfig.h"
#include "core/Flanguage.h"
#include "core/Version.h"
#include "core/WebLink.h"
#include "core/WebLinkUi.h"
#include "mainwin/UpdateCheck.h"
#include "platform/ReplaceFile.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

TUpdateRequest::TUpdateRequest(std::string host, int port, std::string versionFile, QObject *parent)
    : QObject(parent), host_(std::move(host)), port_(port), versionFile_(std::move(versionFile))
{
}

TUpdateRequest::~TUpdateRequest()
{
    if (reply_) {
        // Disconnected first, because abort emits finished and the handler would run on an object
        // being destroyed. onDone is not called in this case.
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

bool TUpdateRequest::Start()
{
    if (reply_ || !IsPlainHost(host_))
        return false;
    QUrl url;
    url.setScheme("http");
    url.setHost(QString::fromLatin1(host_.c_str()));
    url.setPort(port_);
    url.setPath("/Version.ini");
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString("VyrCW/") + kVyrCwVersion);
    // A redirect is not followed: its 3xx status is reported as an answer without a version.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(limitMs);
    net_ = std::make_unique<QNetworkAccessManager>();
    body_.clear();
    oversized_ = false;
    reply_ = net_->get(request);
    // One byte over the limit is enough to tell that an answer is too long: 4096 bytes pass, 4097
    // do not.
    reply_->setReadBufferSize(static_cast<qint64>(kUpdateAnswerMaxBytes) + 1);
    connect(reply_, &QNetworkReply::readyRead, this, [this] { ReadSome(); });
    connect(reply_, &QNetworkReply::finished, this, [this] {
        // Takes what is still buffered. This last read can itself push the body over the limit.
        ReadSome();
        if (!reply_)
            return; // dropped as oversized, already reported
        TUpdateAnswer answer;
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        answer.answered = status.isValid();
        answer.httpStatus = status.toInt();
        if (answer.httpStatus == 200 && reply_->error() == QNetworkReply::NoError) {
            answer.version = VersionFromAnswer(std::string_view(body_.constData(), body_.size()));
            vyr::ReplaceFile(versionFile_, std::string_view(body_.constData(), static_cast<size_t>(body_.size())));
        }
        Finish(answer);
    });
    // The transfer limit also covers a server that accepts and never answers.
    limit_ = new QTimer(this);
    limit_->setSingleShot(true);
    connect(limit_, &QTimer::timeout, this, [this] {
        if (reply_)
            reply_->abort();
    });
    // Half a second after Qt's own timeout, so 5500 ms by default. Qt's timeout starts again
    // whenever bytes move; this timer bounds the whole request, and its abort ends in the finished
    // handler.
    limit_->start(limitMs + 500);
    return true;
}

void TUpdateRequest::ReadSome()
{
    // An aborted reply is already closed when finished arrives, so it must not be read.
    if (!reply_ || oversized_ || !reply_->isOpen())
        return;
    body_.append(reply_->readAll());
    if (static_cast<std::size_t>(body_.size()) > kUpdateAnswerMaxBytes) {
        // Enough: a version file is a few bytes; whatever this is, it is not kept.
        oversized_ = true;
        body_.clear();
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        QNetworkReply *r = reply_;
        // Without the disconnect, abort would emit finished from inside this call and the answer
        // would be reported twice.
        r->disconnect(this);
        r->abort();
        r->deleteLater();
        reply_ = nullptr;
        TUpdateAnswer answer;
        answer.answered = status.isValid();
        answer.httpStatus = status.toInt();
        Finish(answer);
    }
}

void TUpdateRequest::Finish(TUpdateAnswer answer)
{
    // A timer left running could abort a later request of the same object.
    if (limit_)
        limit_->stop();
    if (reply_) {
        reply_->disconnect(this);
        // Finish can run inside a signal of the reply, so the reply is deleted from the event loop
        // and not here.
        reply_->deleteLater();
        reply_ = nullptr;
    }
    if (onDone)
        onDone(answer);
}

TUpdateCheck::TUpdateCheck(TMainConfig &config, Hooks hooks, QObject *parent)
    : QObject(parent), config_(config), hooks_(std::move(hooks))
{
}

bool TUpdateCheck::Start(std::chrono::sys_days today, int port)
{
    // Running is tested first because a new request replaces request_, which would cut off the one
    // under way.
    if (Running() || !UpdateCheckDue(today, config_.nextUpdateCheck) || !IsPlainHost(config_.updateHost))
        return false;
    request_ = std::make_unique<TUpdateRequest>(config_.updateHost, port, config_.dataDir + "Version.ini");
    request_->limitMs = transferLimitMs;
    request_->onDone = [this](const TUpdateAnswer &answer) { Answered(answer); };
    return request_->Start();
}

void TUpdateCheck::Answered(const TUpdateAnswer &answer)
{
    // No connection: silent, and the check runs again at the next start.
    if (answer.answered) {
        // Any HTTP status gets here. A 404, for example, leaves the version empty, so nothing is
        // offered, yet the date still moves on.
        onlineVersion = answer.version;
        if (IsNewerVersion(onlineVersion, kVyrCwVersion)) {
            const auto text = [this](const char *id) {
                return hooks_.messageText ? hooks_.messageText(id) : std::string(id);
            };
            const std::string offer = FormatMsg(text("00036"), onlineVersion) + text("00037");
            if (hooks_.askYesNo && hooks_.askYesNo(offer)) {
                // Only a web address, whatever the messages file says.
                OpenWebAddress(text("00038"));
            }
        }
        // Counted from the stored date: with 1 January stored and an answer on 1 April, the next
        // date is 31 January and the check is due again at once.
        config_.nextUpdateCheck = NextUpdateCheck(config_.nextUpdateCheck);
        config_.WriteConfigDate("General", "NextUpdateCheck", config_.nextUpdateCheck);
    }
    if (onFinished)
        onFinished(answer);
}
