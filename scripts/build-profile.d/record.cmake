# Runs every compile, link and custom step of the build through the step recorder.
set_property(GLOBAL PROPERTY RULE_LAUNCH_COMPILE "${CMAKE_CURRENT_LIST_DIR}/step compile")
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "${CMAKE_CURRENT_LIST_DIR}/step link")
set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM "${CMAKE_CURRENT_LIST_DIR}/step custom")
