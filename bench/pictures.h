// The picture page's cases: documents, vector plots and animations the
// benchmark makes itself, each timed in a process of its own.
#pragma once

#include <QString>
#include <QStringList>

// Runs the picture case the arguments name in this process and returns its
// exit code; -1 when they name none.
[[nodiscard]] int runPictureCase(const QStringList &arguments);
// Writes the files into dir, runs every picture case and prints their table.
void benchPictures(const QString &dir);
