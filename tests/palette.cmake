zor_test(palette_test zor_palette)
