// lumenquill-demo: the application's wiring on the simulated desktop. Until the capture, context
// and backend pieces exist it walks through what one explain request will do.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << "Lumenquill demo (simulated desktop)\n"
        << "1. The explain shortcut (Command+2) is pressed in the text editor scenario.\n"
        << "2. The selection and its surroundings are captured under their deadlines.\n"
        << "3. The tiered context text and its snapshot are assembled.\n"
        << "4. The answer streams from the development backend and is shown.\n";
    return 0;
}
