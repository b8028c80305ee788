// Answers bench/fleet.py, one line for each line it reads, with the products' own decisions, so
// that the fleet's model cannot drift from the code. Requests (times in seconds since the epoch,
// shares in percent or "-" for none):
//   update DESK SHARE INSTALLED MIN MAX RECOMMENDED PRESENT(0|1)
//       -> install | keep | accept | mandatory   (decideUpdate with the roll-out)
//   delta INSTALLED FULLSIZE FROM:SIZE[,FROM:SIZE...]   -> the chosen FROM, or "full"
//   report DESK SHARE                    -> 1 when the desk mails crash reports
//   bound NOW [TIME,TIME...]             -> 1 when a crash at NOW becomes a report
//   backoff PUSHBACKS DRAW               -> seconds no run tries after that push-back
//   holds UNTIL NOW                      -> 1 while runs still wait
#include "deltaoffer.h"
#include "reportpacing.h"
#include "update/updatedecision.h"

#include <QDateTime>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

std::optional<FleetShare> share(const QString &text)
{
    return text == QLatin1String("-") ? std::nullopt : FleetShare::fromPercent(text.toDouble());
}

QDateTime time(const QString &seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds.toLongLong(), Qt::UTC);
}

const char *decisionName(UpdateDecision decision)
{
    switch (decision) {
    case UpdateDecision::InstallPresentPackage:
        return "install";
    case UpdateDecision::KeepPresentPackage:
        return "keep";
    case UpdateDecision::AcceptVersion:
        return "accept";
    case UpdateDecision::MandatoryUpgrade:
        return "mandatory";
    }
    return "unknown";
}

QString update(const QStringList &words)
{
    const Rollout rollout{share(words[2]), words[1].toUInt()};
    return QLatin1String(decisionName(decideUpdate(
        words[3], VersionRange{words[4], words[5], words[6]}, words[7] == QLatin1String("1"),
        rollout)));
}

QString delta(const QStringList &words)
{
    QList<Delta::Offer> offers;
    for (const QString &item : words.value(3).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        Delta::Offer offer;
        offer.fromVersion = item.section(QLatin1Char(':'), 0, 0);
        offer.size = item.section(QLatin1Char(':'), 1, 1).toLongLong();
        offer.url = QStringLiteral("OrraTovaDelta") + offer.fromVersion + QStringLiteral(".delta");
        offers << offer;
    }
    const std::optional<Delta::Offer> chosen =
        Delta::chooseOffer(offers, words[1], words[2].toLongLong());
    return chosen ? chosen->fromVersion : QStringLiteral("full");
}

QString bound(const QStringList &words)
{
    QList<QDateTime> earlier;
    for (const QString &made : words.value(2).split(QLatin1Char(','), Qt::SkipEmptyParts))
        earlier << time(made);
    return QString::number(ReportPacing::admitsReport(earlier, time(words[1])));
}

QString answer(const QStringList &words)
{
    const QString &request = words.value(0);
    if (request == QLatin1String("update") && words.size() == 8)
        return update(words);
    if (request == QLatin1String("delta") && words.size() >= 3)
        return delta(words);
    if (request == QLatin1String("report") && words.size() == 3)
        return QString::number(
            ReportPacing::mailsReports(share(words[2]), DeskNumber(words[1].toUInt())));
    if (request == QLatin1String("bound") && words.size() >= 2)
        return bound(words);
    if (request == QLatin1String("backoff") && words.size() == 3)
        return QString::number(ReportPacing::backOffSeconds(words[1].toInt(), words[2].toUInt()));
    if (request == QLatin1String("holds") && words.size() == 3)
        return QString::number(ReportPacing::holdsOff(time(words[1]), time(words[2])));
    return QStringLiteral("error");
}

} // namespace

int main()
{
    QTextStream in(stdin);
    QTextStream out(stdout);
    QString line;
    while (in.readLineInto(&line)) {
        out << answer(line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) << '\n';
        out.flush();
    }
    return 0;
}
