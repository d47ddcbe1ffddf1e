#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

#include "ZembKit/core/Versioning/ZembAppVersion.hpp"

// A small capsule showing the application's version ("v2.1.0", or "v2.1.0 (45)" with the
// build), in the glass palette.
class ZembVersionBadge : public QWidget {
    Q_OBJECT

public:
    explicit ZembVersionBadge(ZembAppVersion version, bool showBuild, QWidget* parent = nullptr);

    const ZembAppVersion& version() const { return version_; }
    bool showBuild() const { return showBuild_; }
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZembAppVersion version_;
    bool showBuild_;
    QFont font_;
};
