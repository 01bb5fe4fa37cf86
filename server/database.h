#pragma once

#include <QAtomicInteger>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class QSqlError;
class QSqlQuery;

// Where the directory lives, chosen by one address:
//   sqlite:/path/to/file.db                      (the default: one file)
//   postgresql://user:password@host:port/dbname  (the same tables on PostgreSQL)
// Qt SQL connections belong to the thread that opened them, and the HTTP server answers on
// a pool of threads, so every thread gets a connection of its own on first use.
//
// Statements run through exec()/transaction()/commit() so that a failure is never mistaken
// for "no rows": each failure is logged and remembered for the request being answered on the
// thread (see beginRequest()/requestFailed()). A connection found lost (the database
// restarted) is reopened, on every thread, before its next use.
class Database {
public:
    explicit Database(const QString& address);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isValid() const { return !driver_.isEmpty(); }
    bool isSqlite() const { return driver_ == QLatin1String("QSQLITE"); }
    QString lastError() const;

    // The calling thread's connection, opened on first use; not valid when opening failed.
    QSqlDatabase connection();
    bool createSchema();

    // Run a statement (prepared, or `sql`); false and noted on failure.
    bool exec(QSqlQuery& query);
    bool exec(QSqlQuery& query, const QString& sql);
    bool transaction(QSqlDatabase& db);
    bool commit(QSqlDatabase& db);
    void rollback(QSqlDatabase& db);
    // Notes a failure seen elsewhere (one log line); checks whether the connection is lost.
    void noteFailure(const QSqlError& error);

    // Per thread: forget earlier failures / whether any statement failed since.
    static void beginRequest();
    static bool requestFailed();

private:
    bool openConnection(QSqlDatabase& db);

    QString driver_;
    QString name_;
    QString host_;
    int port_ = -1;
    QString user_;
    QString password_;
    QString prefix_;
    mutable QMutex mutex_;
    QStringList opened_;
    QString lastError_;
    // Raised when a connection is found lost; every thread reopens its own when it sees a
    // newer value than the one it opened at.
    QAtomicInteger<int> generation_ = 0;
};
