# What `cmake --install` puts beside zembdns-app: the desktop entry that makes it the
# handler of zembdns: links, and the icon in every hicolor size, rendered from the kit's
# emblem at build time. The autostart entry is written at run time, only when the user
# turns launch at login on.
add_executable(ZembDNSIconWriter ${CMAKE_CURRENT_LIST_DIR}/tools/ZembDNSIconWriter.cpp)
target_link_libraries(ZembDNSIconWriter PRIVATE ZembKitUI)
set(zembdns_icon_folder ${CMAKE_CURRENT_BINARY_DIR}/hicolor)
add_custom_command(OUTPUT ${zembdns_icon_folder}/512x512/apps/ruv.idazezodu.zembdns.png
                   COMMAND ZembDNSIconWriter ${zembdns_icon_folder}
                   DEPENDS ZembDNSIconWriter
                   COMMENT "Rendering the ZembDNS icons")
add_custom_target(ZembDNSIcons ALL DEPENDS ${zembdns_icon_folder}/512x512/apps/ruv.idazezodu.zembdns.png)
add_dependencies(zembdns-app ZembDNSIcons)

install(TARGETS zembdns-app RUNTIME DESTINATION bin)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/resources/ruv.idazezodu.zembdns.desktop DESTINATION share/applications)
install(DIRECTORY ${zembdns_icon_folder}/ DESTINATION share/icons/hicolor)

# Grabs the X screen for the tray screenshots (scripts/tray-screenshots.sh).
add_executable(ZembDNSScreenGrab ${CMAKE_CURRENT_LIST_DIR}/tools/ZembDNSScreenGrab.cpp)
target_link_libraries(ZembDNSScreenGrab PRIVATE Qt6::Gui)
