# The application: the entry point over the application library (which brings the views and the
# GUI modules), with the X libraries JUCE opens at run time linked in for the whole run.
add_executable(QuillfenVesk "${VESK_APP_ENTRY_POINT}")
target_compile_options(QuillfenVesk PRIVATE ${VESK_WARNING_FLAGS})
target_link_libraries(QuillfenVesk PRIVATE vesk_app ${VESK_X11_LINK_LIBS})
