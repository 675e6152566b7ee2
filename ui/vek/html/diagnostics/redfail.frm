<link rel='icon' type='image/gif' href='/diagnostics/diagnostics.gif'>
<!.FactoryWindow>
</html>
