# Precompiled headers: the large outside headers (the standard library, GoogleTest, JSON,
# Qt) parsed once per kind of target (zemb_precompile_shared) instead of once per file.
# Only with clang, whose precompiled headers load cheaply; with GCC they made files slower.
# The headers are force-included into every file of the target, which still includes what
# it uses itself (the build without them, -DZEMB_PRECOMPILE=OFF, must keep compiling).
option(ZEMB_PRECOMPILE "Precompile the large outside headers (clang only)" ON)

set(ZEMB_PCH_STANDARD
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view>
  <thread> <unordered_map> <utility> <variant> <vector>)
set(ZEMB_PCH_JSON <nlohmann/json.hpp>)
set(ZEMB_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
set(ZEMB_PCH_QT_CORE <QObject> <QPointer> <QString> <QStringList> <QTimer>)
set(ZEMB_PCH_QT_WIDGETS ${ZEMB_PCH_QT_CORE}
  <QAbstractButton> <QApplication> <QColor> <QFont> <QImage> <QLabel> <QLayout> <QLineEdit>
  <QPainter> <QPainterPath> <QPixmap> <QPushButton> <QRectF> <QVBoxLayout> <QWidget>)
# What the widget tests add: events, clipboard and the common controls they drive.
set(ZEMB_PCH_QT_TESTS ${ZEMB_PCH_QT_WIDGETS}
  <QCheckBox> <QClipboard> <QComboBox> <QKeyEvent> <QMouseEvent> <QPlainTextEdit> <QProcess>
  <QScrollBar>)

# zemb_precompile(<target> <header>...): the standard headers, JSON and the given ones.
function(zemb_precompile target)
  if(NOT ZEMB_PRECOMPILE OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${ZEMB_PCH_STANDARD} ${ZEMB_PCH_JSON} ${ARGN})
  # No time stamps in the precompiled header, so the compiler cache can trust it.
  target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
endfunction()

# zemb_precompile_shared(<target> <kind> <header>...): one precompiled header for every
# target of a kind. The first target of the kind builds it, the later ones take it as it
# is: a header of the standard library, JSON, GoogleTest and Qt took 20-35 s to build per
# target, twenty times per build. The targets of a kind compile with the same options
# (optimisation, position-independent code); macros a taker adds on its own command line
# (Asio's, QtTest's) are not in the precompiled part and reach the files all the same.
function(zemb_precompile_shared target kind)
  if(NOT ZEMB_PRECOMPILE OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  get_property(donor GLOBAL PROPERTY ZEMB_PCH_DONOR_${kind})
  if(donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  else()
    zemb_precompile(${target} ${ARGN})
    set_property(GLOBAL PROPERTY ZEMB_PCH_DONOR_${kind} ${target})
  endif()
endfunction()
