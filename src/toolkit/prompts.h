#pragma once
// Questions and forms that the lower layers ask through the forms layer.
//
// The forms layer registers its functions here at start-up (forms_register);
// the lower layers call the prompt_* wrappers, never the forms layer
// directly. An entry that is not registered shows a "Developer" message
// naming the form and answers its cancel value: 0, or -2 for
// prompt_edit_text_file.
#include <cstddef>

struct SpectrumHeader;

struct PromptTable {
    // Yes/No question: 1 yes, 0 no.
    int (*ask_yes_no)(const char* question);
    // The calibration (axis limits) form of a header: 1 confirmed, 0 not.
    int (*edit_spectrum_calibration)(SpectrumHeader* header);
    // One text: the prompt lines, a separator and a text field; the default
    // is copied into text_out (out_size bytes) first.
    int (*ask_text)(const char* prompt, const char* title, const char* default_text, char* text_out, int width,
                    std::size_t out_size);
    // A folder field labelled with the prompt; folder holds folder_size bytes.
    int (*ask_line)(char* folder, int width, const char* prompt, const char* title, std::size_t folder_size);
    // A file name field (for writing or for reading) and, with exists_mode,
    // the "If file exists :" choice; length is the size of name.
    int (*ask_output_file)(const char* prompt, char* name, int length, int* exists_mode, int writing);
    // ask_text with a file-save field and its filter.
    int (*ask_text_choices_list)(const char* prompt, const char* title, const char* default_text, char* text_out,
                                 int width, const char* filter, std::size_t out_size);
    // Opens a text file (created when missing) in the text editor: 1 after
    // closing, negative when the editor could not be opened.
    int (*edit_text_file)(const char* path, const char* title);
    // Font class (may be null) and background mode (0, 2, 3).
    int (*edit_font_and_background)(int* font_index, int* background_mode);
    // Projection type 0 positive, 1 negative, 2 absolute.
    int (*ask_projection_type)(int* type);
    // The segmentation parameters of a header.
    int (*edit_segment_integration)(SpectrumHeader* header);
    // "Calibrate spectra": one ppm field per value given (second may be
    // null). 1 confirmed, 0 not.
    int (*edit_calibration_ppm)(float* first_ppm, float* second_ppm);
    // One float field with its label under the title. 1 confirmed, 0 not.
    int (*ask_float)(const char* label, float* value, const char* title);
};

// Replaces the registered table (null entries are unregistered) and returns
// the one registered before, so that a caller can put it back.
PromptTable prompts_register(const PromptTable& table);
PromptTable prompts_registered();

// Shows the "Developer" message of an unregistered entry; returns
// cancel_value.
int prompt_unregistered(const char* name, int cancel_value);

inline int prompt_yes_no(const char* question) {
    if (auto f = prompts_registered().ask_yes_no) return f(question);
    return prompt_unregistered("ask_yes_no", 0);
}

inline int prompt_edit_spectrum_calibration(SpectrumHeader* header) {
    if (auto f = prompts_registered().edit_spectrum_calibration) return f(header);
    return prompt_unregistered("edit_spectrum_calibration", 0);
}

inline int prompt_text(const char* prompt, const char* title, const char* default_text, char* text_out, int width,
                       std::size_t out_size) {
    if (auto f = prompts_registered().ask_text) return f(prompt, title, default_text, text_out, width, out_size);
    return prompt_unregistered("ask_text", 0);
}

inline int prompt_line(char* folder, int width, const char* prompt, const char* title,
                       std::size_t folder_size) {
    if (auto f = prompts_registered().ask_line) return f(folder, width, prompt, title, folder_size);
    return prompt_unregistered("ask_line", 0);
}

inline int prompt_output_file(const char* prompt, char* name, int length, int* exists_mode, int writing) {
    if (auto f = prompts_registered().ask_output_file) return f(prompt, name, length, exists_mode, writing);
    return prompt_unregistered("ask_output_file", 0);
}

inline int prompt_text_choices_list(const char* prompt, const char* title, const char* default_text,
                                    char* text_out, int width, const char* filter, std::size_t out_size) {
    if (auto f = prompts_registered().ask_text_choices_list)
        return f(prompt, title, default_text, text_out, width, filter, out_size);
    return prompt_unregistered("ask_text_choices_list", 0);
}

inline int prompt_edit_text_file(const char* path, const char* title) {
    if (auto f = prompts_registered().edit_text_file) return f(path, title);
    return prompt_unregistered("edit_text_file", -2);
}

inline int prompt_edit_font_and_background(int* font_index, int* background_mode) {
    if (auto f = prompts_registered().edit_font_and_background) return f(font_index, background_mode);
    return prompt_unregistered("edit_font_and_background", 0);
}

inline int prompt_projection_type(int* type) {
    if (auto f = prompts_registered().ask_projection_type) return f(type);
    return prompt_unregistered("ask_projection_type", 0);
}

inline int prompt_edit_segment_integration(SpectrumHeader* header) {
    if (auto f = prompts_registered().edit_segment_integration) return f(header);
    return prompt_unregistered("edit_segment_integration", 0);
}

inline int prompt_edit_calibration_ppm(float* first_ppm, float* second_ppm) {
    if (auto f = prompts_registered().edit_calibration_ppm) return f(first_ppm, second_ppm);
    return prompt_unregistered("edit_calibration_ppm", 0);
}

inline int prompt_float(const char* label, float* value, const char* title) {
    if (auto f = prompts_registered().ask_float) return f(label, value, title);
    return prompt_unregistered("ask_float", 0);
}
