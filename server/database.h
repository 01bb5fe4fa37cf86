#pragma once

#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Where the directory lives, chosen by one address:
//   sqlite:/path/to/file.db                      (the default: one file)
//   postgresql://user:password@host:port/dbname  (the same tables on PostgreSQL)
// Qt SQL connections belong to the thread that opened them, and the HTTP server answers on
// a pool of threads, so every thread gets a connection of its own on first use.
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

private:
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
};
