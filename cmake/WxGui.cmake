# quon_wx_gui: the toolkit's windows (wxWidgets core and base, GTK 3) for the
# targets that show them: the sheet and its pages, syncmeter, and the window
# stacking of platform/window. Defined before the folders, below all of them,
# so no program borrows it from another's folder.
find_package(wxWidgets REQUIRED COMPONENTS core base)
add_library(quon_wx_gui INTERFACE)
target_include_directories(quon_wx_gui SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(quon_wx_gui INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(quon_wx_gui INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(quon_wx_gui INTERFACE ${wxWidgets_LIBRARIES})
