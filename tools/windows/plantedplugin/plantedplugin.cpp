#include <QImageIOPlugin>

#include <cstdio>
#include <cstdlib>

namespace {

// Runs when Windows loads the DLL, before Qt asks the plugin anything.
const bool recorded = [] {
    if (const char *path = std::getenv("TOVA_PLANTED_RECORD")) {
        if (std::FILE *record = std::fopen(path, "w")) {
            std::fputs("plantedplugin.dll was loaded\n", record);
            std::fclose(record);
        }
    }
    return true;
}();

} // namespace

// Claims PNG, which every window reads, so that Qt loads it whenever it can find it; it reads
// nothing itself.
class PlantedPlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "plantedplugin.json")

public:
    Capabilities capabilities(QIODevice *, const QByteArray &) const override { return {}; }
    QImageIOHandler *create(QIODevice *, const QByteArray &) const override { return nullptr; }
};

#include "plantedplugin.moc"
