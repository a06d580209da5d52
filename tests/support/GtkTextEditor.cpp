// A native GTK 3 text editor for the Wayland desktop tests: one window titled by its first
// argument showing the text of the file named by its second in a large font (for recognition),
// with the Wayland app_id of its third (else its program's name),
// the text view holding the keyboard focus. GTK's own key bindings (Control+A, Control+C, Shift+
// arrows) and its CLIPBOARD and PRIMARY handling are what the tests meet.

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    // GTK names its windows' app_id after the program.
    if (argc > 3) g_set_prgname(argv[3]);
    gtk_init(&argc, &argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: lq-test-gtk-editor TITLE FILE [APP_ID]\n");
        return 2;
    }
    gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(argv[2], &text, &length, nullptr)) return 1;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[1]);
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 400);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = gtk_text_view_new();
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text, gssize(length));
    g_free(text);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "textview { font: 32px Sans; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(view), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    std::printf("ready\n");
    std::fflush(stdout);
    gtk_main();
    return 0;
}
