#pragma once

#include <QColor>
#include <utility>

#include "ZembKit/ui/Emblem/ZembEmblemTone.hpp"

class QPainter;

// The emblems of the media products (zembView to zembTV). The renderer picks the routine;
// zembStudio is drawn by the renderer itself.
namespace ZembEmblemArtworkMedia {

void drawZembView(QPainter& painter, const ZembEmblemTone& tone);
void drawZembShot(QPainter& painter, const ZembEmblemTone& tone);
void drawZembCam(QPainter& painter, const ZembEmblemTone& tone);
void drawZembCut(QPainter& painter, const ZembEmblemTone& tone);
void drawZembPlay(QPainter& painter, const ZembEmblemTone& tone);
void drawZembConvert(QPainter& painter, const ZembEmblemTone& tone);
void drawZembPDF(QPainter& painter, const ZembEmblemTone& tone);
void drawZembRead(QPainter& painter, const ZembEmblemTone& tone);
void drawZembMixer(QPainter& painter, const ZembEmblemTone& tone);
void drawZembMusic(QPainter& painter, const ZembEmblemTone& tone);
void drawZembVoice(QPainter& painter, const ZembEmblemTone& tone);
void drawZembWave(QPainter& painter, const ZembEmblemTone& tone);
void drawZembCanvas(QPainter& painter, const ZembEmblemTone& tone);
void drawZembDesign(QPainter& painter, const ZembEmblemTone& tone);
void drawZembPhoto(QPainter& painter, const ZembEmblemTone& tone);
void drawZembGameStudio(QPainter& painter, const ZembEmblemTone& tone);
void drawZembTV(QPainter& painter, const ZembEmblemTone& tone);

// The two extra colours of zembGameStudio and zembTV under a flat tone (first, second);
// under white glass these emblems use mid and a primary alpha instead.
std::pair<QColor, QColor> gameStudioColours(const ZembEmblemTone& tone);
std::pair<QColor, QColor> tvColours(const ZembEmblemTone& tone);

}  // namespace ZembEmblemArtworkMedia
