zor_test(palette_test zor_palette zor_run)
