#pragma once
// One weighing written through its stored procedure, exactly once: the call
// runs in a transaction of its own on the data module's connection and is
// committed at once, or rolled back whole. A failure raises EDatabaseError
// with the server's text; the caller keeps its dialog open and may call
// again. A connection that was lost is opened again before the next try,
// and a commit whose answer was lost is looked up before anything is
// written a second time.
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <string>
#include <vector>

class TWeighingSave {
public:
    // The procedure with its inputs in their declared order, the output that
    // keys the row it makes and that row's table.
    TWeighingSave(const char* procedure, std::vector<const char*> inputs, const char* keyOutput, const char* keyTable);

    // Values by input name; a caller may hold more than the procedure takes.
    using Values = std::map<std::string, QVariant>;
    // Runs the procedure; returns its outputs.
    QSqlRecord Run(const Values& values);

    // Tests stand here between the call and its commit (to take the server
    // away mid-save).
    static std::function<void()> BeforeCommit;

private:
    bool Committed(int key);
    void EnsureConnection();

    QString procedure_;
    std::vector<const char*> inputs_;
    QString keyOutput_;
    QString keyTable_;
    // The outputs of a call whose commit was not answered.
    QSqlRecord pending_;
    bool failed_ = false;
};
