#pragma once
// One running copy per user and title: a lock file named after the window
// title in the user's runtime folder. A copy that crashed leaves a stale lock
// that the next copy takes over, even one killed before it wrote its process
// number into the file. Changing the title (reconnect) releases the
// lock before the new copy starts.
#include <QString>

#include <memory>

class QLockFile;

class TSingleCopy {
public:
    TSingleCopy();
    ~TSingleCopy();
    // True when no other copy holds this title; the lock is then held until
    // Release or destruction.
    bool Acquire(const QString& title);
    void Release();
    bool Held() const;

    // The lock file for a title (tests look at it).
    static QString LockPath(const QString& title);

private:
    std::unique_ptr<QLockFile> lock_;
};

// Takes the lock for a program's title; when another copy holds it, warns
// "Приложение "<title>" уже запущено." (caption "Предупреждение") and
// gives false.
bool AcquireSingleCopy(TSingleCopy& copy, const QString& title);
