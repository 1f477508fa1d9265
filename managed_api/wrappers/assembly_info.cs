// The managed object model of the e-mail client library (namespace
// xClientWithEmailAPI). The managed tests reach the C interface and the
// bridge's internals directly.
using System.Runtime.CompilerServices;

[assembly: InternalsVisibleTo("managed_api_tests")]
