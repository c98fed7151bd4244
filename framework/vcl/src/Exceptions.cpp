/*
 * Throws the silent EAbort and turns any caught exception into a Spanish message for the user.
 */
#include "vcl/Exceptions.h"
#include <new>
#include <stdexcept>
#include <system_error>

void Abort()
{
    throw EAbort();
}

QString OutOfMemoryMessage()
{
    return QStringLiteral("Memoria insuficiente para completar la operación: cierre otros programas, o acote el reporte "
                          "(un rango de fechas más corto, menos tipos de nómina o alguna condición) y vuelva a intentarlo...");
}

// Rethrows to sort the exception by type, so `error` must not be null. bad_alloc, length_error and
// system_error must come before std::exception, their base, or its handler would take them.
QString FailureMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return OutOfMemoryMessage();
    } catch (const std::length_error&) {
        return OutOfMemoryMessage(); // a container asked for more than it can hold
    } catch (const std::system_error& e) {
        return QStringLiteral("Error del sistema %1 (%2)...").arg(e.code().value()).arg(QString::fromLocal8Bit(e.what()));
    } catch (const std::exception& e) {
        return QStringLiteral("Error inesperado del programa (%1)...").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return QStringLiteral("Error inesperado del programa...");
    }
}
