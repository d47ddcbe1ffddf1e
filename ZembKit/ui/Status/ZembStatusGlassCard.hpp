#pragma once

#include "ZembKit/ui/Status/ZembStatusShapeCache.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"

// A glass card whose shape is drawn from kept caps and a band of its middle: the gauge
// card's height follows its content (its header takes a second row when a button comes),
// and drawing the whole shape anew at every new height cost more than the rest of it.
class ZembStatusGlassCard final : public ZembGlassCard {
    Q_OBJECT

public:
    using ZembGlassCard::ZembGlassCard;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZembStatusShapeCache shape_;
};
