// quelix-backend: the reference company back end. See README.md for the options.
#include "backendserver.h"
#include "commandprovisioner.h"
#include "database.h"
#include "democompany.h"
#include "ejabberdapiprovisioner.h"
#include "passwordhasher.h"
#include "prosodystoreprovisioner.h"
#include "roomkeeper.h"

#include "sdk/endpoint_list.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <unistd.h>
#include <csignal>

namespace {

int signalPipe[2];

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quelix-backend"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quelix reference company back end"));
    parser.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address to listen on."),
                                    QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port; 0 picks a free one."),
                                  QStringLiteral("port"), QStringLiteral("8080"));
    const QCommandLineOption dataDir(
        QStringLiteral("data-dir"), QStringLiteral("Folder for the database file and attachments."),
        QStringLiteral("dir"), QStringLiteral("quelix-backend-data"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("sqlite:/path/file.db or postgresql://user:password@host:port/dbname "
                       "(default: sqlite in the data folder)."),
        QStringLiteral("address"));
    const QCommandLineOption seedDemo(
        QStringLiteral("seed-demo"),
        QStringLiteral("Seed the demo company into an empty directory."));
    const QCommandLineOption generate(QStringLiteral("generate"),
                                      QStringLiteral("Seed a generated company of N colleagues."),
                                      QStringLiteral("N"));
    const QCommandLineOption departments(
        QStringLiteral("departments"),
        QStringLiteral("Departments of a generated company (default N/20)."),
        QStringLiteral("count"));
    const QCommandLineOption iterations(
        QStringLiteral("pbkdf2-iterations"),
        QStringLiteral("Password hashing cost for seeded accounts."), QStringLiteral("n"),
        QString::number(PasswordHasher::kDefaultIterations));
    const QCommandLineOption publicUrl(QStringLiteral("public-url"),
                                       QStringLiteral("Base address of links handed out."),
                                       QStringLiteral("url"));
    const QCommandLineOption imHost(
        QStringLiteral("im-host"),
        QStringLiteral("XMPP server host, or a cluster's nodes as host[:port],host[:port] (tried "
                       "in order; --im-port for those without a port)."),
        QStringLiteral("hosts"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption imPort(QStringLiteral("im-port"), QStringLiteral("XMPP client port."),
                                    QStringLiteral("port"), QStringLiteral("5222"));
    const QCommandLineOption imDomain(QStringLiteral("im-domain"), QStringLiteral("XMPP domain."),
                                      QStringLiteral("domain"), QStringLiteral("localhost"));
    const QCommandLineOption prosodyData(
        QStringLiteral("prosody-data"),
        QStringLiteral("Provision IM accounts into this Prosody data folder (file storage)."),
        QStringLiteral("dir"));
    const QCommandLineOption imCommand(
        QStringLiteral("im-register-command"),
        QStringLiteral("Provision IM accounts by running this command per account (%u user, %d "
                       "domain, %p secret), e.g. \"ejabberdctl register %u %d %p\"."),
        QStringLiteral("command"));
    const QCommandLineOption ejabberdApi(
        QStringLiteral("ejabberd-api"),
        QStringLiteral("Provision IM accounts through this ejabberd HTTP API (mod_http_api), "
                       "e.g. https://127.0.0.1:5443/api, as --im-admin-jid."),
        QStringLiteral("url"));
    const QCommandLineOption ejabberdGroup(
        QStringLiteral("ejabberd-roster-group"),
        QStringLiteral("With --ejabberd-api: every provisioned account is a member of this "
                       "shared roster group, so colleagues see each other's presence."),
        QStringLiteral("group"));
    const QCommandLineOption imMucDomain(
        QStringLiteral("im-muc-domain"),
        QStringLiteral("Group chat service of the XMPP server (default conference.<im-domain>)."),
        QStringLiteral("domain"));
    const QCommandLineOption imAdminJid(
        QStringLiteral("im-admin-jid"),
        QStringLiteral("The back end's own XMPP account, an administrator of the XMPP server; "
                       "with it every project's room is kept on the live server."),
        QStringLiteral("jid"));
    const QCommandLineOption imAdminSecret(QStringLiteral("im-admin-secret"),
                                           QStringLiteral("Secret of --im-admin-jid."),
                                           QStringLiteral("secret"));
    const QCommandLineOption imAdminSecretFile(
        QStringLiteral("im-admin-secret-file"),
        QStringLiteral("Read the secret of --im-admin-jid from this file (first line)."),
        QStringLiteral("file"));
    const QCommandLineOption imCaFile(
        QStringLiteral("im-ca-file"),
        QStringLiteral("Certificate authority (PEM) that signed the XMPP server's certificate, "
                       "trusted beside the system's. TLS is required unless the XMPP server "
                       "is on loopback."),
        QStringLiteral("file"));
    const QCommandLineOption uploadLimit(QStringLiteral("upload-limit-mb"),
                                         QStringLiteral("Largest attachment accepted."),
                                         QStringLiteral("MB"), QStringLiteral("20"));
    const QCommandLineOption threads(
        QStringLiteral("threads"),
        QStringLiteral("Worker threads, each with one database connection (default 16)."),
        QStringLiteral("n"), QStringLiteral("16"));
    const QCommandLineOption maxConnections(
        QStringLiteral("max-connections"),
        QStringLiteral("Open connections accepted in all (default 900, at most 1000)."),
        QStringLiteral("n"), QStringLiteral("900"));
    const QCommandLineOption requestTimeout(
        QStringLiteral("request-timeout-ms"),
        QStringLiteral("Time a request head may take from its first byte (default 10000)."),
        QStringLiteral("ms"), QStringLiteral("10000"));
    const QCommandLineOption maxPerAddress(
        QStringLiteral("max-connections-per-address"),
        QStringLiteral("Open connections accepted from one address (default 128)."),
        QStringLiteral("n"), QStringLiteral("128"));
    const QCommandLineOption sessionMinutes(
        QStringLiteral("session-minutes"),
        QStringLiteral("How long a log-in authorises (at least 30; default 120)."),
        QStringLiteral("minutes"), QStringLiteral("120"));
    const QCommandLineOption updateDir(
        QStringLiteral("update-dir"),
        QStringLiteral(
            "Publish the client packages of this folder, described by its release.ini "
            "([info] ExeVersion, QtVersion; [General] package_maximum, package_minimum)."),
        QStringLiteral("dir"));
    const QCommandLineOption accounts(
        QStringLiteral("print-accounts"),
        QStringLiteral("Print the first N sign-in accounts and exit."), QStringLiteral("N"));
    const QCommandLineOption tlsCert(
        QStringLiteral("tls-cert"),
        QStringLiteral("Serve HTTPS with this certificate (PEM, its chain after it); without it "
                       "the back end speaks plain HTTP, for loopback or behind a TLS proxy."),
        QStringLiteral("file"));
    const QCommandLineOption tlsKey(QStringLiteral("tls-key"),
                                    QStringLiteral("The private key (PEM) of --tls-cert."),
                                    QStringLiteral("file"));
    const QCommandLineOption urlTable(
        QStringLiteral("write-url-table"),
        QStringLiteral("Once listening, write the client's URL table (UrlText.ini) pointing here."),
        QStringLiteral("file"));
    parser.addOptions({urlTable,       listen,        port,           dataDir,           database,
                       seedDemo,       generate,      departments,    iterations,        publicUrl,
                       imHost,         imPort,        imDomain,       prosodyData,       imCommand,
                       imMucDomain,    imAdminJid,    imAdminSecret,  imAdminSecretFile, imCaFile,
                       uploadLimit,    threads,       sessionMinutes, accounts,          updateDir,
                       maxConnections, maxPerAddress, requestTimeout, tlsCert,           tlsKey,
                       ejabberdApi,    ejabberdGroup});
    parser.process(app);

    {
        QString problem;
        if (EndpointList::parse(parser.value(imHost), parser.value(imPort).toInt(), &problem)
                .isEmpty()) {
            err << "--im-host: " << problem << Qt::endl;
            return 1;
        }
    }
    const QString data = QDir(parser.value(dataDir)).absolutePath();
    if (!QDir().mkpath(data)) {
        err << "cannot create " << data << Qt::endl;
        return 1;
    }
    Database db(parser.isSet(database) ? parser.value(database)
                                       : QStringLiteral("sqlite:%1/directory.db").arg(data));
    if (!db.isValid() || !db.connection().isOpen() || !db.createSchema()) {
        err << "database: " << db.lastError() << Qt::endl;
        return 1;
    }
    const int cost = parser.value(iterations).toInt();
    QString error;
    if (parser.isSet(generate) && DemoCompany::isEmpty(&db)) {
        const int n = parser.value(generate).toInt();
        const int d =
            parser.isSet(departments) ? parser.value(departments).toInt() : qMax(1, n / 20);
        if (!DemoCompany::seedGenerated(&db, n, d, cost, &error)) {
            err << "seeding: " << error << Qt::endl;
            return 1;
        }
    } else if (parser.isSet(seedDemo) && DemoCompany::isEmpty(&db)) {
        if (!DemoCompany::seedDemo(&db, cost, &error)) {
            err << "seeding: " << error << Qt::endl;
            return 1;
        }
    }
    if (parser.isSet(accounts)) {
        for (const QString& a : DemoCompany::accounts(&db, parser.value(accounts).toInt())) {
            out << a << ' ' << DemoCompany::kPassword << Qt::endl;
        }
        return 0;
    }

    // The back end's own XMPP account: it keeps the rooms and, on ejabberd, provisions.
    QString adminSecret = parser.value(imAdminSecret);
    if (parser.isSet(imAdminSecretFile)) {
        QFile file(parser.value(imAdminSecretFile));
        if (!file.open(QIODevice::ReadOnly)) {
            err << "cannot read " << file.fileName() << Qt::endl;
            return 1;
        }
        adminSecret = QString::fromUtf8(file.readLine()).trimmed();
    }

    std::unique_ptr<ImProvisioner> provisioner;
    if (parser.isSet(prosodyData)) {
        provisioner = std::make_unique<ProsodyStoreProvisioner>(parser.value(prosodyData),
                                                                parser.value(imDomain));
    } else if (parser.isSet(ejabberdApi)) {
        EjabberdApiProvisioner::Settings api;
        api.api = QUrl(parser.value(ejabberdApi));
        api.domain = parser.value(imDomain);
        api.adminJid = parser.value(imAdminJid);
        api.adminSecret = adminSecret;
        api.caFile = parser.value(imCaFile);
        api.rosterGroup = parser.value(ejabberdGroup);
        provisioner = std::make_unique<EjabberdApiProvisioner>(api);
    } else if (parser.isSet(imCommand)) {
        provisioner = std::make_unique<CommandProvisioner>(
            parser.value(imDomain), QProcess::splitCommand(parser.value(imCommand)));
    }
    if (provisioner && !provisioner->provision(DemoCompany::imAccounts(&db), &error)) {
        err << "IM provisioning: " << error << Qt::endl;
        return 1;
    }

    // Rooms are kept on the live XMPP server through the back end's own admin session.
    std::unique_ptr<RoomKeeper> rooms;
    if (parser.isSet(imAdminJid)) {
        RoomKeeper::Settings settings;
        settings.host = parser.value(imHost);
        settings.port = parser.value(imPort).toInt();
        settings.domain = parser.value(imDomain);
        settings.mucDomain = parser.value(imMucDomain);
        settings.adminJid = parser.value(imAdminJid);
        settings.adminSecret = adminSecret;
        settings.caFile = parser.value(imCaFile);
        if (!settings.caFile.isEmpty() && !QFile::exists(settings.caFile)) {
            err << "cannot read " << settings.caFile << Qt::endl;
            return 1;
        }
        if (!settings.adminJid.contains(QLatin1Char('@')) || settings.adminSecret.isEmpty()) {
            err << "--im-admin-jid needs user@domain and a secret (--im-admin-secret or "
                   "--im-admin-secret-file)"
                << Qt::endl;
            return 1;
        }
        rooms = std::make_unique<RoomKeeper>(&db, settings);
        rooms->start();
    } else {
        err << "no --im-admin-jid: project rooms are not kept on the XMPP server" << Qt::endl;
    }

    BackendServer::Options options;
    options.publicUrl = parser.value(publicUrl);
    options.imHost = parser.value(imHost);
    options.imPort = parser.value(imPort).toInt();
    options.imDomain = parser.value(imDomain);
    if (rooms) options.imAuthority = parser.value(imAdminJid).section(QLatin1Char('@'), 0, 0);
    options.filesDir = data + QStringLiteral("/attachments");
    options.uploadLimit = qint64(qMax(1, parser.value(uploadLimit).toInt())) * 1024 * 1024;
    options.threads = qBound(2, parser.value(threads).toInt(), 256);
    // The HTTP library refuses descriptors past 1023, so the cap stays below that.
    options.maxConnections = qBound(8, parser.value(maxConnections).toInt(), 1000);
    options.maxConnectionsPerAddress = qMax(2, parser.value(maxPerAddress).toInt());
    options.requestHeadTimeoutMs = qMax(100, parser.value(requestTimeout).toInt());
    if (parser.isSet(updateDir)) options.updateDir = QDir(parser.value(updateDir)).absolutePath();
    // The client renews its authorisation only after 30 minutes.
    options.sessionLifetimeSeconds = qMax(30, parser.value(sessionMinutes).toInt()) * 60;
    if (parser.isSet(tlsCert) != parser.isSet(tlsKey)) {
        err << "--tls-cert and --tls-key go together" << Qt::endl;
        return 1;
    }
    options.tlsCert = parser.value(tlsCert);
    options.tlsKey = parser.value(tlsKey);
    BackendServer server(&db, options);
    server.setRoomKeeper(rooms.get());
    server.setProvisioner(provisioner.get());
    if (!server.start(parser.value(listen), parser.value(port).toInt())) {
        err << "cannot listen on " << parser.value(listen) << ':' << parser.value(port) << Qt::endl;
        return 1;
    }
    for (const QString& path : parser.values(urlTable)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(BackendServer::urlTable(server.publicUrl())) < 0 || !file.commit()) {
            err << "cannot write " << path << Qt::endl;
            return 1;
        }
    }
    server.warmUp();
    // Scripts and tests read this line to learn the port.
    out << "quelix-backend listening on " << server.publicUrl() << Qt::endl;

    // Ctrl+C and TERM end the event loop so the server stops cleanly.
    if (::pipe(signalPipe) != 0) return 1;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const int rc = app.exec();
    server.stop();
    if (rooms) rooms->stop();
    return rc;
}
