// One test of this binary run again in a child process at a scale of its own: the child gets
// QT_SCALE_FACTOR `factor` (fractional ratios kept as asked) and the platform `platform`,
// inherits nothing else that changes the scale, and neither shards its one test nor writes
// over the parent's report. Fails the calling test when the child does not start, does not
// finish within a minute, or does not end with exit code 0.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <string>
#include <utility>
#include <vector>

// Returns the child's output (stdout and stderr), empty when it could not be run.
inline std::string RunScaledChild(const std::string& test, const QString& platform, double factor,
                                  const std::vector<std::pair<QString, QString>>& more = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* inherited :
         {"QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING", "QT_USE_PHYSICAL_DPI",
          "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_FONT_DPI", "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS",
          "GTEST_OUTPUT", "GTEST_FILTER"})
        env.remove(inherited);
    env.insert("QT_QPA_PLATFORM", platform);
    env.insert("QT_SCALE_FACTOR", QString::number(factor));
    env.insert("QT_SCALE_FACTOR_ROUNDING_POLICY", "PassThrough");
    for (const auto& [name, value] : more)
        env.insert(name, value);

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromStdString("--gtest_filter=" + test), "--gtest_color=no"});
    if (!child.waitForStarted(10000)) {
        ADD_FAILURE() << "the child did not start: " << child.errorString().toStdString();
        return {};
    }
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished(5000);
        ADD_FAILURE() << "the child did not finish within a minute";
        return {};
    }
    const std::string out = QString::fromUtf8(child.readAll()).toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    return out;
}
