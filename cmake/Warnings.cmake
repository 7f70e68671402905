# nurvo_warnings: the warning set of the project's own code (JUCE's sources are compiled elsewhere).
add_library(nurvo_warnings INTERFACE)
target_compile_options(nurvo_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)

# Decoders must give the same bits whatever -march is used: never fuse multiply and add.
add_compile_options(-ffp-contract=off)
