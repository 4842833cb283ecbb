#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks for, read after the toolkit took its own options.
struct CommandLine
{
    // Set when the program is to end at once, with this status, after printing
    // standardOutput and standardError.
    std::optional<int> exitStatus;
    QString standardOutput;
    QString standardError;
    QString path; // the file to watch; empty for none
};

// arguments: as QCoreApplication::arguments() gives them, the program first.
[[nodiscard]] CommandLine parseCommandLine(const QStringList &arguments);
