# Address and undefined-behaviour sanitizers for every target of the build; any finding aborts.
add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
